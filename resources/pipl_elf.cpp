// The Linux development module carries the same registration bytes as the
// Windows resource, in an ELF section of its own. The array is internal, so
// the module still exports nothing but EntryPointFunc; the host reads the
// section from the file before it loads the module.
__attribute__((section(".pipl"), used)) static const unsigned char kPipl[] = {
#include "pipl_win.inc"
};
