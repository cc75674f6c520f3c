#pragma once

// Text to wire bytes and back in the site's single-byte code page (Windows-1252 unless
// ZEVRA_CODE_PAGE names another), one byte per character either way.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace zevra::server {

QString DecodeWireText(QByteArrayView bytes);
QByteArray EncodeWireText(QStringView text);

} // namespace zevra::server
