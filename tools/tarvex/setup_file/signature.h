// Whether a setup file carries an Authenticode signature, and what it covers. A signing tool
// (osslsigncode, signtool) appends the certificate table behind everything else and names it
// in the security data directory; the signature's digest covers the whole file before the
// table but for the checksum and that directory entry, so a payload in front of the table is
// covered. The signature itself is not verified here (that needs the certificates).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct SignatureFacts {
    bool present = false;
    uint32_t offset = 0, size = 0;  // the certificate table in the file
    uint16_t certificateType = 0;   // 2: a PKCS#7 SignedData, as Authenticode uses
    std::string problem;            // why the table is not a sound one, or ""
};

// The security directory of a PE32 program, or "not present"; a table that leaves the file or
// does not begin at its end of the program is told in problem.
SignatureFacts ReadSignature(const std::vector<uint8_t>& file);

// Whether the bytes [0, end) lie in what the signature covers: in front of the certificate table.
inline bool SignatureCovers(const SignatureFacts& s, size_t end) { return s.present && s.problem.empty() && end <= s.offset; }
