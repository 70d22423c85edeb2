/* Linker script for setup.exe: code, constants, data and imports share one readable, writable,
   executable section, so the program has two sections with file bytes (that one and the
   resources, last) and the zero-initialised data's, instead of the usual five: one section
   tail of padding instead of four, and headers that fit in 512 bytes. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*)) *(.rdata.*)
    *(.data) *(.data2) *(SORT(.data$*)) *(.data.*)
    /* The import directory, laid out as the default script does: descriptors and the zeroes
       that end them, lookup tables, address tables, names. */
    ImportDescriptors = .;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ImportLookupTables = .;
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  /* Zero-initialised data in a section of its own, which takes memory but no room in the file
     (inside .text, the linker would write its zeroes out). */
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss) *(.bss.*) *(COMMON)
  }
  /* Outside an .idata section the linker finds the import directory and the import address
     table by these four symbols, which hold addresses relative to the image base. */
  ".idata$2" = ABSOLUTE(ImportDescriptors) - __image_base__;
  ".idata$4" = ABSOLUTE(ImportLookupTables) - __image_base__;
  ".idata$5" = ABSOLUTE(__IAT_start__) - __image_base__;
  ".idata$6" = ABSOLUTE(__IAT_end__) - __image_base__;
  .rsrc BLOCK(__section_alignment__) :
  {
    KEEP (*(.rsrc))
    KEEP (*(SORT(.rsrc$*)))
  }
  /* No C runtime: nothing would run constructors or read unwind tables. */
  /DISCARD/ :
  {
    *(.debug$S) *(.debug$T) *(.debug$F) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*)
    *(.eh_frame*) *(.pdata*) *(.xdata*)
  }
}
