/* In C: a stand-in fills only the slots of IWebBrowser2 and IHTMLDocument2
   that a control calls, and every other slot with a trap. */
#include "browser.h"

#include <exdisp.h>
#include <mshtml.h>
#include <servprov.h>
#include <shlguid.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* Where the control sits, and the browser behind it. They live as long as
   the process: their counts are not kept. */
struct browser {
  IOleClientSite site;
  IServiceProvider site_services;
  IServiceProvider top_level;
  IWebBrowser2 web_browser;
  IHTMLDocument2 document;
  IDispatch *script;
};
static struct browser the_browser;

/* A call beyond the stand-ins' slots: they have no honest answer for it. */
static void unexpected(const char *what) {
  fprintf(stderr, "page_host: the control called a method of %s that the page host does not offer\n", what);
  fflush(stderr);
  ExitProcess(70);
}
static void STDMETHODCALLTYPE unexpected_web_browser_call(void) { unexpected("IWebBrowser2"); }
static void STDMETHODCALLTYPE unexpected_document_call(void) { unexpected("IHTMLDocument2"); }

static ULONG STDMETHODCALLTYPE fixed_count(void *self) {
  (void)self;
  return 1;
}

/* Every slot of a vtable of size bytes becomes trap, but the counts. A
   vtable is a row of pointers to functions of one calling convention, so a
   slot takes any of them. */
static void fill_vtable(void *vtable, size_t size, void(STDMETHODCALLTYPE *trap)(void)) {
  ULONG(STDMETHODCALLTYPE * count)(void *) = fixed_count;
  char *slots = vtable;
  for (size_t at = 0; at + sizeof trap <= size; at += sizeof trap) memcpy(slots + at, &trap, sizeof trap);
  memcpy(slots + sizeof trap, &count, sizeof count);
  memcpy(slots + 2 * sizeof trap, &count, sizeof count);
}

static HRESULT hand_out(void *self, void **object) {
  *object = self;
  return S_OK;
}

static HRESULT refuse(void **object) {
  *object = NULL;
  return E_NOINTERFACE;
}

/* The client site. */

static HRESULT STDMETHODCALLTYPE site_query(IOleClientSite *self, REFIID iid, void **object) {
  (void)self;
  if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IOleClientSite)) return hand_out(&the_browser.site, object);
  if (IsEqualIID(iid, &IID_IServiceProvider)) return hand_out(&the_browser.site_services, object);
  return refuse(object);
}
static ULONG STDMETHODCALLTYPE site_count(IOleClientSite *self) { return fixed_count(self); }
static HRESULT STDMETHODCALLTYPE site_save_object(IOleClientSite *self) {
  (void)self;
  return E_NOTIMPL;
}
static HRESULT STDMETHODCALLTYPE site_get_moniker(IOleClientSite *self, DWORD assign, DWORD which, IMoniker **moniker) {
  (void)self, (void)assign, (void)which;
  *moniker = NULL;
  return E_NOTIMPL;
}
static HRESULT STDMETHODCALLTYPE site_get_container(IOleClientSite *self, IOleContainer **container) {
  (void)self;
  *container = NULL;
  return E_NOINTERFACE;
}
static HRESULT STDMETHODCALLTYPE site_show_object(IOleClientSite *self) {
  (void)self;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE site_on_show_window(IOleClientSite *self, BOOL show) {
  (void)self, (void)show;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE site_request_new_layout(IOleClientSite *self) {
  (void)self;
  return E_NOTIMPL;
}
static IOleClientSiteVtbl site_vtable = {
    site_query,       site_count,          site_count,         site_save_object, site_get_moniker,
    site_get_container, site_show_object, site_on_show_window, site_request_new_layout,
};

/* The services: the site's lead to the top-level browser, the top-level
   browser's to the web browser. */

static HRESULT STDMETHODCALLTYPE services_query(IServiceProvider *self, REFIID iid, void **object) {
  if (self == &the_browser.site_services) return site_query(&the_browser.site, iid, object);
  if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IServiceProvider)) return hand_out(self, object);
  return refuse(object);
}
static ULONG STDMETHODCALLTYPE services_count(IServiceProvider *self) { return fixed_count(self); }
static HRESULT STDMETHODCALLTYPE services_query_service(IServiceProvider *self, REFGUID service, REFIID iid, void **object) {
  if (self == &the_browser.site_services && IsEqualGUID(service, &SID_STopLevelBrowser))
    return the_browser.top_level.lpVtbl->QueryInterface(&the_browser.top_level, iid, object);
  if (self == &the_browser.top_level && IsEqualGUID(service, &SID_SWebBrowserApp))
    return the_browser.web_browser.lpVtbl->QueryInterface(&the_browser.web_browser, iid, object);
  return refuse(object);
}
static IServiceProviderVtbl services_vtable = {services_query, services_count, services_count, services_query_service};

/* The web browser: its Document. */

static HRESULT STDMETHODCALLTYPE web_browser_query(IWebBrowser2 *self, REFIID iid, void **object) {
  if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IDispatch) || IsEqualIID(iid, &IID_IWebBrowser) ||
      IsEqualIID(iid, &IID_IWebBrowserApp) || IsEqualIID(iid, &IID_IWebBrowser2))
    return hand_out(self, object);
  return refuse(object);
}
static HRESULT STDMETHODCALLTYPE web_browser_document(IWebBrowser2 *self, IDispatch **document) {
  (void)self;
  *document = (IDispatch *)&the_browser.document;
  return S_OK;
}
static IWebBrowser2Vtbl web_browser_vtable;

/* The document: its Script. */

static HRESULT STDMETHODCALLTYPE document_query(IHTMLDocument2 *self, REFIID iid, void **object) {
  if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IDispatch) || IsEqualIID(iid, &IID_IHTMLDocument) ||
      IsEqualIID(iid, &IID_IHTMLDocument2))
    return hand_out(self, object);
  return refuse(object);
}
static HRESULT STDMETHODCALLTYPE document_script(IHTMLDocument2 *self, IDispatch **script) {
  (void)self;
  the_browser.script->lpVtbl->AddRef(the_browser.script);
  *script = the_browser.script;
  return S_OK;
}
static IHTMLDocument2Vtbl document_vtable;

IOleClientSite *page_client_site(IDispatch *script) {
  fill_vtable(&web_browser_vtable, sizeof web_browser_vtable, unexpected_web_browser_call);
  web_browser_vtable.QueryInterface = web_browser_query;
  web_browser_vtable.get_Document = web_browser_document;
  fill_vtable(&document_vtable, sizeof document_vtable, unexpected_document_call);
  document_vtable.QueryInterface = document_query;
  document_vtable.get_Script = document_script;

  the_browser.site.lpVtbl = &site_vtable;
  the_browser.site_services.lpVtbl = &services_vtable;
  the_browser.top_level.lpVtbl = &services_vtable;
  the_browser.web_browser.lpVtbl = &web_browser_vtable;
  the_browser.document.lpVtbl = &document_vtable;
  the_browser.script = script;
  return &the_browser.site;
}
