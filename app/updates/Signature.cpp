/*
 * Checks Ed25519 signatures through OpenSSL's EVP interface; the file variant reads all bytes into
 * memory and hands them to the other.
 */
#include "updates/Signature.h"

#include <QFile>
#include <openssl/evp.h>

namespace qwed::Signature {

bool verifyEd25519(const QByteArray& publicKey, const QByteArray& data, const QByteArray& signature) {
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                                size_t(publicKey.size()));
    if (!key) return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool valid = false;
    // The digest argument stays null because Ed25519 does its own hashing; the data must therefore
    // be passed in one call.
    if (context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1) {
        // Compared with 1 because a failure can also be negative, which would convert to true.
        valid = EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                                 size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                                 size_t(data.size())) == 1;
    }
    // Both free functions accept null, so a failed context allocation needs no separate path.
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return valid;
}

bool verifyFileEd25519(const QByteArray& publicKey, const QString& path, const QByteArray& signature) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return verifyEd25519(publicKey, file.readAll(), signature);
}

}  // namespace qwed::Signature
