/* Uninstall.exe in two sections: everything the program reads or writes lives in one
   readable, writable, executable section, and the resources in .rsrc. With only two section
   headers the file headers stay within their first 512 bytes, and no section pads a few bytes
   of data out to a whole 512-byte block. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
    *(.rodata .rodata.*)
    *(.data)
    *(.data2)
    *(SORT(.data$*))
    *(.data.*)
    /* The import directory, laid out as the default script does: descriptors and their zero
       terminator, lookup tables, address tables, names. */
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
    /* Zero-initialised data last: its few bytes end the section. */
    *(.bss)
    *(.bss.*)
    *(COMMON)
  }
  /* Outside an .idata section the linker finds the import directory and the import address
     table by these four symbols, which hold addresses relative to the image base. */
  ".idata$2" = ABSOLUTE(ImportDescriptors) - __image_base__;
  ".idata$4" = ABSOLUTE(ImportLookupTables) - __image_base__;
  ".idata$5" = ABSOLUTE(__IAT_start__) - __image_base__;
  ".idata$6" = ABSOLUTE(__IAT_end__) - __image_base__;
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  /DISCARD/ :
  {
    *(.debug*)
    *(.zdebug*)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    *(.eh_frame*)
    *(.pdata*)
    *(.comment)
    *(.reloc)
    *(.CRT*)
    *(.tls*)
    *(.ctors*)
    *(.dtors*)
  }
}
