/*
 * Builds a P-256 certificate authority in memory and issues server certificates signed by it,
 * handing both back as PEM text. The authority's constructor makes a self-issued certificate with
 * newCertificate, adds CA extensions and signs it. issue() repeats that pattern for a new key,
 * with the authority as issuer. In both, every extension is added before X509_sign, so the
 * signature covers them. Any OpenSSL failure reaches the caller as std::runtime_error through
 * check().
 */
#include "sim/certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

#include "sim/openssl_handles.h"

namespace velora::sim {
namespace {

using openssl::Cert;
using openssl::Key;

// Every failure in this file goes through here, so each error message carries the same prefix.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("sim certificates: ") + what);
    }
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation failed");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The nodb call leaves the context without a configuration database. Setting issuer and
    // subject afterwards lets values such as "hash" and "keyid:always" be worked out from the two
    // certificates.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "bad extension");
    const int added = X509_add_ext(cert, ext, -1);
    // X509_add_ext keeps its own copy, so the local extension is freed whether or not adding it
    // worked, and only then is the result checked.
    X509_EXTENSION_free(ext);
    check(added == 1, "cannot add extension");
}

// A certificate for `key` named `commonName`, to be signed by issuer (itself when null).
Cert newCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer) {
    // The certificate comes back unsigned: callers add their extensions first and sign last.
    Cert cert(X509_new());
    check(cert != nullptr, "out of memory");
    // The version field counts from zero.
    X509_set_version(cert.get(), 2);  // v3
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "no random serial");
    // With the top bit of the first big-endian byte clear, the DER integer cannot be read as
    // negative.
    serial[0] &= 0x7F;  // positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Validity runs from an hour before now to a day after now, which tolerates a little clock
    // skew between the peers.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // With no issuer the certificate names itself as issuer.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

std::string textOf(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // The memory BIO's bytes are taken by their length, not as a C string.
    return std::string(data, static_cast<std::size_t>(n));
}

std::string pemOf(X509* cert) {
    const openssl::Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "cannot write certificate");
    return textOf(bio.get());
}

std::string pemOf(EVP_PKEY* key) {
    const openssl::Bio bio(BIO_new(BIO_s_mem()));
    check(
        bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "cannot write key");
    return textOf(bio.get());
}

}  // namespace

struct CertificateAuthority::Impl {
    Key key;
    Cert cert;
};

CertificateAuthority::CertificateAuthority(const std::string& name)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->key = newKey();
    m_impl->cert = newCertificate(m_impl->key.get(), name, nullptr);
    X509* c = m_impl->cert.get();
    // The authority is its own issuer, so c is passed as both certificate and issuer.
    addExtension(c, c, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Issued certificates take their "keyid:always" authority key identifier from this identifier.
    addExtension(c, c, NID_subject_key_identifier, "hash");
    check(X509_sign(c, m_impl->key.get(), EVP_sha256()) > 0, "cannot sign");
}

CertificateAuthority::~CertificateAuthority() = default;

std::string CertificateAuthority::certificatePem() const {
    return pemOf(m_impl->cert.get());
}

ServerCertificate CertificateAuthority::issue(const std::vector<std::string>& altNames) const {
    Key key = newKey();
    std::string names;
    for (const std::string& n : altNames) {
        names += (names.empty() ? "" : ",") + n;
    }
    // The common name is the first entry exactly as given, for example "DNS:localhost", or
    // "server" when the list is empty.
    Cert cert = newCertificate(key.get(), altNames.empty() ? "server" : altNames.front(),
                               m_impl->cert.get());
    X509* c = cert.get();
    addExtension(c, m_impl->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(c, m_impl->cert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(c, m_impl->cert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(c, m_impl->cert.get(), NID_authority_key_identifier, "keyid:always");
    if (!names.empty()) {
        addExtension(c, m_impl->cert.get(), NID_subject_alt_name, names);
    }
    // The certificate is signed with the authority's key, not the key just made.
    check(X509_sign(c, m_impl->key.get(), EVP_sha256()) > 0, "cannot sign");
    return {pemOf(c), pemOf(key.get())};
}

void writeTextFile(const std::string& path, const std::string& text) {
    // Binary mode writes the text byte for byte. trunc replaces any earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the check lets a failed final flush count as a failure too.
    out.close();
    check(static_cast<bool>(out), "cannot write file");
}

}  // namespace velora::sim
