/* Stand-ins for the browser a page lives in, as far as a control walks
   them: its client site, the top-level browser, the web browser, the
   document and the document's script object. */
#pragma once

#include <windows.h>
#include <ole2.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The client site of every control on the page. Its document's Script
   property gives script (the page's script object), which must outlive
   the site; the site and the objects behind it last as long as the
   process. */
IOleClientSite *page_client_site(IDispatch *script);

#ifdef __cplusplus
}
#endif
