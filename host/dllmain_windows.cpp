// The Windows module's DLL entry point. The module keeps no state and needs
// no per-process or per-thread set-up, so it does nothing for any reason and
// reports success.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
