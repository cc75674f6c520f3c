#pragma once

#include <QString>
#include <QStringList>

namespace zevra {

// Copies of result-line lists between the call layer and its callers.

// Empties `destination` and gives it every line of `source`, in order. Copying a list onto
// itself leaves it as it is.
void CopyLines(const QStringList& source, QStringList& destination);

// Adds every line of `source` to the end of `destination`, keeping the lines already there.
// Appending a list to itself doubles it.
void AppendLines(const QStringList& source, QStringList& destination);

// The same for a rich-text line list, copied through its plain text: the text is cut into
// lines at CR LF, CR or LF; a line break at the very end does not start another line, and an
// empty text has no lines.
void CopyLines(const QString& plainText, QStringList& destination);
void AppendLines(const QString& plainText, QStringList& destination);

// The lines of a plain text by the rule above.
QStringList SplitPlainTextLines(QStringView plainText);

} // namespace zevra
