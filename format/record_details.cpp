// What the records' detail blocks share (record_details.h).
#include "format/record_details.h"

ByteReader ExtensionBlock(ByteReader area, uint8_t tag) {
    ByteReader block;
    FindExtension(area, tag, &block);
    return block;
}
