// The desktop window (GTK 3 + WebKitGTK 4.1): the UI pages from the resource
// folder with the bridge attached, the file dialogs, and start-up.
//
// The page gets one object, window.corvana, whose fourteen methods return
// promises. Each call reaches Api::call through a WebKit script message handler
// with a reply and runs on a thread of its own, never on the UI thread; its
// JSON result (sent as JSON text, so that the key order survives) resolves the
// promise, a failure rejects it with its description. Nothing else of the
// program is reachable from page script, and the view never leaves the pages
// of the resource folder.
#pragma once

namespace corvana::app::gui {

// Start-up and the UI loop: the usage report, Api, the
// window (stored in Api::window), the page's "loaded" event bound to
// _close_splash, then the UI loop on this (the main) thread. Closing the window
// ends the process at once. Gives 1, after showing the reason in a message
// dialog and on standard error, when start-up fails; 1 when no display can be
// opened.
int run_window(int argc, char** argv);

}  // namespace corvana::app::gui
