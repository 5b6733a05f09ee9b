// The Memory Manager functions of the macOS system that the effect falls
// back on, part of the host platform's interface like the rest of this
// folder. Declared here rather than taken from a system header; on macOS
// they come from the CoreServices framework, on the Linux development build
// from the embedded host, which stands in for that framework.
#pragma once

extern "C" {
typedef char** Handle;
typedef long Size;
Handle NewHandle(Size byte_count);
void DisposeHandle(Handle h);
Size GetHandleSize(Handle h);  // 0 for a handle the Memory Manager does not know
}
