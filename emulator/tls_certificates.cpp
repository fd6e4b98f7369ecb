/*
 * Builds a self-signed CA and one server certificate under it with OpenSSL, and stores both with
 * their keys as PEM files. The entry point returns early when all four files exist. Otherwise it
 * makes the CA first, because the server certificate needs its name, key identifier and signature,
 * and writes the files last. Keys, certificates and open files sit in owning pointers, so a
 * failure that throws part-way still releases them.
 */
#include "emulator/tls_certificates.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillborn::emulator {

namespace {

// Ten years: a test CA that outlives any test run; clients check validity dates.
constexpr long kValiditySeconds = 10L * 365 * 24 * 3600;

// One overload per handle type lets a single deleter serve them all. unique_ptr calls it only for
// a non-null pointer, so fclose never gets null.
struct Deleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_NAME* p) const { X509_NAME_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(FILE* f) const { std::fclose(f); }
};
template <class T>
using Owned = std::unique_ptr<T, Deleter>;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("TLS set-up failed: " + what);
}

Owned<EVP_PKEY> newKey() {
    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    if (!key)
        fail("key generation");
    return key;
}

// Parses OpenSSL's text form of an extension. The context names issuer and subject because "hash"
// is computed from the subject's public key and "keyid" is read from the issuer, so those must be
// in place before the call.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        fail("extension " + std::to_string(nid));
    // The certificate stores its own copy, appended at the end (-1), so the extension made here
    // still has to be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes the certificate self-signed; issuerKey must then be the same key as key, or
// the signature would not match the public key inside.
Owned<X509> newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
    Owned<X509> cert(X509_new());
    // The stored number counts from zero: 2 means X.509 v3, the version that carries extensions.
    X509_set_version(cert.get(), 2);
    Owned<BIGNUM> serial(BN_new());
    BN_rand(serial.get(), 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
    // Starting an hour in the past keeps a client whose clock runs slightly behind from rejecting
    // a new certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quillborn Emulator"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    // The subject identifier goes in before the authority identifier: for the CA, signer is this
    // same certificate, and "keyid:always" fails if it finds no identifier there.
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (ca) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        // Clients match the host they connect to against these names, so an emulator reached under
        // another name or address needs an entry here.
        addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // Signing comes last because the signature covers every field and extension set above.
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0)
        fail("signing");
    return cert;
}

// Private keys are created 0600 from the start, never world-readable.
Owned<FILE> openForWrite(const std::filesystem::path& path, bool secret) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so the write
    // cannot land in the link's target.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, secret ? 0600 : 0644);
    if (fd < 0)
        fail("cannot write " + path.string());
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours,
    // hence the explicit close.
    FILE* f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        fail("cannot write " + path.string());
    }
    return Owned<FILE>(f);
}

void writeCert(const std::filesystem::path& path, X509* cert) {
    auto f = openForWrite(path, false);
    if (PEM_write_X509(f.get(), cert) != 1)
        fail("writing " + path.string());
}

void writeKey(const std::filesystem::path& path, EVP_PKEY* key) {
    auto f = openForWrite(path, true);
    if (PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail("writing " + path.string());
}

}  // namespace

// If even one file is missing, all four are made again, with a new CA, and clients that loaded the
// old ca.pem must load the new one. Files that exist are returned unopened, so their content and
// dates are not checked.
TlsFiles ensureTlsFiles(const std::filesystem::path& dir) {
    TlsFiles files{dir / "ca.pem", dir / "ca-key.pem", dir / "server.pem", dir / "server-key.pem"};
    if (std::filesystem::exists(files.caCert) && std::filesystem::exists(files.caKey)
        && std::filesystem::exists(files.serverCert) && std::filesystem::exists(files.serverKey))
        return files;
    std::filesystem::create_directories(dir);
    // Replaces the mode of an already existing folder too, before the first key is written into
    // it.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);

    auto caKey = newKey();
    auto ca = newCertificate(caKey.get(), "Quillborn Emulator Test CA", nullptr, caKey.get(), true);
    auto serverKey = newKey();
    auto server = newCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false);

    writeKey(files.caKey, caKey.get());
    writeCert(files.caCert, ca.get());
    writeKey(files.serverKey, serverKey.get());
    writeCert(files.serverCert, server.get());
    return files;
}

}  // namespace quillborn::emulator
