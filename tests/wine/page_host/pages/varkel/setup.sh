# The control beside the simulated device library, as an installation puts
# the device library beside the control; the key's readers are the prefix's.
mkdir "$work/control" &&
  cp "$VARKEL_DLL" "$SIM_DEVICE_LIBRARY" "$work/control/" &&
  $WINE regsvr32 /s "$work/control/$(basename "$VARKEL_DLL")"
