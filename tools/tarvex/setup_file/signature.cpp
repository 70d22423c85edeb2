// The certificate table of a signed program (see signature.h).
#include "tools/tarvex/setup_file/signature.h"

#include "tools/tarvex/common/le_bytes.h"
#include "tools/tarvex/setup_file/pe_layout.h"

namespace {

constexpr uint32_t SecurityDirectoryIndex = 4;
// WIN_CERTIFICATE: dwLength, wRevision, wCertificateType, then the certificate.
constexpr uint32_t CertificateHeaderSize = 8;
constexpr uint32_t CertificateTypeOffset = 6;
constexpr uint16_t CertificatePkcsSignedData = 2;

}  // namespace

SignatureFacts ReadSignature(const std::vector<uint8_t>& file) {
    SignatureFacts s;
    Expected<PeLayout> pe = ReadPeLayout(file);
    if (!pe) return s;
    uint32_t count = Get32(&file[pe->optionalHeader + pe_field::OptNumberOfRvaAndSizes]);
    if (count <= SecurityDirectoryIndex) return s;
    // The security directory holds a file offset, not an address in memory.
    size_t entry = pe->optionalHeader + pe_field::OptDataDirectories + SecurityDirectoryIndex * pe_field::DataDirectorySize;
    if (entry + pe_field::DataDirectorySize > pe->sectionTable) return s;  // the optional header ends before it
    s.offset = Get32(&file[entry]);
    s.size = Get32(&file[entry + 4]);
    if (s.offset == 0 && s.size == 0) return s;
    s.present = true;
    if (s.offset > file.size() || s.size > file.size() - s.offset || s.size < CertificateHeaderSize) {
        s.problem = "its certificate table lies outside the file";
        return s;
    }
    if (s.offset < pe->imageEnd) {
        s.problem = "its certificate table lies inside the program";
        return s;
    }
    s.certificateType = uint16_t(Get16(&file[s.offset + CertificateTypeOffset]));
    if (s.certificateType != CertificatePkcsSignedData) s.problem = "its certificate is not a PKCS #7 signature";
    return s;
}
