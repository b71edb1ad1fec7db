#pragma once
// Ed25519 checks of downloaded bytes against a raw 32-byte public key, with
// OpenSSL. A key or signature of the wrong size never verifies.
#include <QByteArray>
#include <QString>

namespace qwed::Signature {

bool verifyEd25519(const QByteArray& publicKey, const QByteArray& data, const QByteArray& signature);
// Reads the whole file (what is on disk is what gets checked); false when it cannot be read.
bool verifyFileEd25519(const QByteArray& publicKey, const QString& path, const QByteArray& signature);

}  // namespace qwed::Signature
