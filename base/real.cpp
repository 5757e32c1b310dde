/*
 * Rebuilds the x87 control word from the current one, replacing its precision, rounding and
 * exception-mask bits.
 */
#include "base/real.h"

void SetExtendedPrecision() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned short control = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(control));
  // For example, 0x027F becomes 0x037F.
  control = static_cast<unsigned short>((control & ~0x0F00u) | 0x0300u);  // PC = 11 (64 bits), RC = 00 (nearest)
  control = static_cast<unsigned short>(control | 0x003Fu);               // every exception masked
  __asm__ __volatile__("fldcw %0" : : "m"(control));
#else
#error "Real needs the x87 unit"
#endif
}
