/*
 * Makes an ECDSA P-256 key and a self-signed X.509 version 3 certificate with OpenSSL, and writes
 * both files as PEM. Make builds and signs the certificate in memory and turns the key and the
 * certificate into text through Pem. Only then does it replace the key file, narrow the key file's
 * permissions and replace the certificate file, each through ReplaceFileContent. A failing step
 * returns a failure with a short cause; a key file already written stays.
 */
#include "net/SelfSignedCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <span>

#include "platform/PathText.h"
#include "platform/ReplaceFileContent.h"

namespace {

// Binds an OpenSSL free function as a unique_ptr deleter, so each object is freed on every return
// path.
template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

// Ten years of 365 days in seconds, with leap days left out.
constexpr long kTenYears = 10L * 365 * 24 * 3600;

// Writes into a memory BIO and copies its bytes out; an empty string stands for failure, which
// Make checks.
std::string Pem(const std::function<int(BIO*)>& write) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

bool AddExtension(X509* certificate, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject here, as it is for a self-signed one.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

bool Write(const std::filesystem::path& file, const std::string& text) {
    return platform::ReplaceFileContent(file, std::as_bytes(std::span(text.data(), text.size())),
                                        {.syncFolder = true});
}

}  // namespace

Result<> CSelfSignedCertificate::Make(const std::filesystem::path& certificate,
                                      const std::filesystem::path& key,
                                      const std::vector<platform::IpAddress>& addresses) {
    Key pkey(EVP_EC_gen("P-256"));
    Certificate x509(X509_new());
    if (!pkey || !x509) return Failed("no key could be made");
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // With the top bit cleared, the 16 bytes read as a positive DER integer.
    serial[0] &= 0x7F;  // a positive number
    std::unique_ptr<BIGNUM, Deleter<BN_free>> number(BN_bin2bn(serial, sizeof serial, nullptr));
    // The value 2 encodes version 3, which the extensions added below require.
    X509_set_version(x509.get(), 2);
    BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(x509.get()));
    // Valid from an hour before now, so a client whose clock runs a little behind does not yet see
    // it as invalid.
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), kTenYears);
    X509_set_pubkey(x509.get(), pkey.get());
    X509_NAME* name = X509_get_subject_name(x509.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tessarin"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Tessarin web console"), -1, -1, 0);
    // The issuer is the subject itself, matching the signature with the certificate's own key
    // below.
    X509_set_issuer_name(x509.get(), name);
    std::string names = "DNS:localhost,IP:127.0.0.1,IP:::1";
    for (const platform::IpAddress& address : addresses) names += ",IP:" + address.Text();
    if (!AddExtension(x509.get(), NID_subject_alt_name, names) ||
        !AddExtension(x509.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !AddExtension(x509.get(), NID_ext_key_usage, "serverAuth") ||
        X509_sign(x509.get(), pkey.get(), EVP_sha256()) == 0)
        return Failed("the certificate could not be made");
    const std::string keyText = Pem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    const std::string certificateText = Pem([&](BIO* bio) { return PEM_write_bio_X509(bio, x509.get()); });
    if (keyText.empty() || certificateText.empty()) return Failed("the certificate could not be written out");
    if (!Write(key, keyText)) return Failed(platform::PathText(key) + " cannot be written");
    std::error_code ec;
    // The key is already written; a failure to narrow its permissions is ignored and does not fail
    // Make.
    std::filesystem::permissions(
        key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    if (!Write(certificate, certificateText))
        return Failed(platform::PathText(certificate) + " cannot be written");
    return Done();
}
