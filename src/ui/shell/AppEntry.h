#pragma once

// The entry routine: one instance, the splash, the main window, the event loop.
namespace AppEntry {
int run(int &argc, char **argv);
}
