// varkel-crx-pack KEY.pem EXTENSION.zip OUT.crx [EXPECTED_ID]: packs the
// browser extension as Chromium installs it from a policy, a CRX3 file
// (CRX3 header, then the zip), signed with the signer's RSA key. Prints the
// extension's ID, which the key alone decides; with EXPECTED_ID, a key that
// gives another ID is refused, so a build never ships manifests and
// policies that name an extension nobody signed.
//
// The header is the protocol buffer CrxFileHeader of Chromium's
// crx3.proto: sha256_with_rsa (2) = {public_key (1), signature (2)},
// signed_header_data (10000) = SignedData {crx_id (1)}; the signature is
// RSA PKCS#1 v1.5 with SHA-256 over "CRX3 SignedData\0", the length of
// signed_header_data (32 bits, little-endian), it, and the zip.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

namespace {

using Bytes = std::string;

void Varint(Bytes& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// A length-delimited field (wire type 2).
Bytes Field(uint32_t number, const Bytes& value) {
  Bytes out;
  Varint(out, (uint64_t{number} << 3) | 2);
  Varint(out, value.size());
  return out + value;
}

Bytes LittleEndian32(uint32_t value) {
  Bytes out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// Chromium's IDs: the first 16 bytes of the SHA-256 of the public key, each
// half-byte written as a letter from 'a' (0) to 'p' (15).
std::string IdOf(const Bytes& crxId) {
  std::string id;
  for (unsigned char byte : crxId) {
    id.push_back(static_cast<char>('a' + (byte >> 4)));
    id.push_back(static_cast<char>('a' + (byte & 0x0F)));
  }
  return id;
}

int Fail(const std::string& message) {
  std::cerr << "varkel-crx-pack: " << message << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    return Fail("usage: varkel-crx-pack KEY.pem EXTENSION.zip OUT.crx [EXPECTED_ID]");
  }
  std::unique_ptr<FILE, int (*)(FILE*)> keyFile(std::fopen(argv[1], "rb"), std::fclose);
  if (!keyFile) return Fail(std::string("cannot read the signing key ") + argv[1]);
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
      PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) {
    return Fail(std::string(argv[1]) + " is no RSA private key in PEM");
  }
  std::ifstream zipIn(argv[2], std::ios::binary);
  const Bytes zip((std::istreambuf_iterator<char>(zipIn)), {});
  if (!zipIn.good() && !zipIn.eof()) return Fail(std::string("cannot read ") + argv[2]);
  if (zip.size() < 4 || zip.compare(0, 4, "PK\x03\x04") != 0) {
    return Fail(std::string(argv[2]) + " is no zip archive");
  }

  unsigned char* der = nullptr;
  const int derSize = i2d_PUBKEY(key.get(), &der);
  if (derSize <= 0) return Fail("cannot encode the public key");
  const Bytes publicKey(reinterpret_cast<char*>(der), static_cast<size_t>(derSize));
  OPENSSL_free(der);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size(), digest);
  const Bytes crxId(reinterpret_cast<char*>(digest), 16);
  const std::string id = IdOf(crxId);
  if (argc == 5 && id != argv[4]) {
    return Fail("the key gives the extension ID " + id + ", not " + argv[4] +
                " as configured (VARKEL_CHROMIUM_EXTENSION_ID)");
  }

  const Bytes signedData = Field(1, crxId);
  const Bytes toSign = Bytes("CRX3 SignedData\0", 16) +
                       LittleEndian32(static_cast<uint32_t>(signedData.size())) + signedData + zip;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t signatureSize = 0;
  if (!context ||
      EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &signatureSize,
                     reinterpret_cast<const unsigned char*>(toSign.data()), toSign.size()) != 1) {
    return Fail("cannot sign");
  }
  Bytes signature(signatureSize, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()),
                     &signatureSize, reinterpret_cast<const unsigned char*>(toSign.data()),
                     toSign.size()) != 1) {
    return Fail("cannot sign");
  }
  signature.resize(signatureSize);

  const Bytes header =
      Field(2, Field(1, publicKey) + Field(2, signature)) + Field(10000, signedData);
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << "Cr24" << LittleEndian32(3) << LittleEndian32(static_cast<uint32_t>(header.size()))
      << header << zip;
  out.close();
  if (!out) return Fail(std::string("cannot write ") + argv[3]);
  std::cout << id << std::endl;
  return 0;
}
