#pragma once
// Certificates for the simulator's TLS listener, made when they are needed (a test, or
// velora-sim starting): a certificate authority of our own and server certificates it
// signs. Nothing secret is ever stored in the repository.
//
// Keys are P-256 (quick to make). Throws std::runtime_error when OpenSSL fails.

#include <memory>
#include <string>
#include <vector>

namespace velora::sim {

struct ServerCertificate {
    std::string certificatePem;
    std::string keyPem;
};

class CertificateAuthority {
public:
    explicit CertificateAuthority(const std::string& name);
    ~CertificateAuthority();
    CertificateAuthority(const CertificateAuthority&) = delete;
    CertificateAuthority& operator=(const CertificateAuthority&) = delete;

    // The authority's own certificate, for a client to trust.
    std::string certificatePem() const;
    // A server certificate for these subject alternative names ("DNS:localhost",
    // "IP:127.0.0.1"), valid from an hour ago for a day.
    ServerCertificate issue(const std::vector<std::string>& altNames) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Writes text to path (replacing it); throws std::runtime_error on failure.
void writeTextFile(const std::string& path, const std::string& text);

}  // namespace velora::sim
