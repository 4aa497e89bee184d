// The fixed identifiers of the control, its property page, its type library
// and its interfaces: the same in the code, the type library and the registry.
#pragma once

#include "platform/com.h"

namespace varkel {

// {0A5CD42D-C6B2-4A61-8805-141CF195E5FA}
constexpr CLSID CLSID_Varkel = {0x0A5CD42D, 0xC6B2, 0x4A61,
                                {0x88, 0x05, 0x14, 0x1C, 0xF1, 0x95, 0xE5, 0xFA}};
// {62318E7F-7954-4EB1-B894-44F3A577A4CE}
constexpr CLSID CLSID_VarkelPropPage = {0x62318E7F, 0x7954, 0x4EB1,
                                        {0xB8, 0x94, 0x44, 0xF3, 0xA5, 0x77, 0xA4, 0xCE}};
// {5F3D2911-751E-46C8-8469-70D5AB00E017}
constexpr GUID LIBID_VarkelLib = {0x5F3D2911, 0x751E, 0x46C8,
                                  {0x84, 0x69, 0x70, 0xD5, 0xAB, 0x00, 0xE0, 0x17}};
// {0B832921-9EE9-4C3C-8DCE-DE88FAF7C05A}
constexpr IID DIID__DVarkel = {0x0B832921, 0x9EE9, 0x4C3C,
                               {0x8D, 0xCE, 0xDE, 0x88, 0xFA, 0xF7, 0xC0, 0x5A}};
// {87F89CD2-0780-4323-A125-B081FA82648D}
constexpr IID DIID__DVarkelEvents = {0x87F89CD2, 0x0780, 0x4323,
                                     {0xA1, 0x25, 0xB0, 0x81, 0xFA, 0x82, 0x64, 0x8D}};

constexpr WORD kTypeLibMajor = 1;
constexpr WORD kTypeLibMinor = 0;
constexpr OLECHAR kControlProgId[] = OLESTR("VARKEL.VarkelCtrl.1");
constexpr OLECHAR kPropPageProgId[] = OLESTR("VARKEL.VarkelPropPage.1");
// OLEMISC_SETCLIENTSITEFIRST | INVISIBLEATRUNTIME | ACTIVATEWHENVISIBLE |
// INSIDEOUT | CANTLINKINSIDE | RECOMPOSEONRESIZE
constexpr DWORD kControlMiscStatus = 0x20591;

#if !defined(_WIN32)
// The device library the control loads (its string 3) unless a setting names
// another, and the setting's name; on Windows the module's .rc holds it.
inline constexpr OLECHAR kDefaultDeviceLib[] = OLESTR("libvarkel-pcsc.so");
inline constexpr char kDeviceLibSetting[] = "VARKEL_DEVICE_LIB";
#endif

}  // namespace varkel
