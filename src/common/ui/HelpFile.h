#pragma once

// The application's help file and the broker dialogs' help file: the directory kept in the
// local-machine value "BrokerDr" of Software\Zevra\Broker, followed by "\dovrin.hlp". A window
// makes it the application's help file while it is up and puts the previous one back afterwards;
// a help button opens a help file only when that file exists.

#include <QString>

#include <functional>

namespace zevra {

// "Software\Zevra\Broker" under the local machine: broker defaults and the help directory.
QString BrokerRegistryKey();

// The value "BrokerDr" + "\dovrin.hlp", read afresh on each call.
QString BrokerHelpFile();

// The application's help file name (empty until a window sets one), kept on the application
// object so every window of the program sees the same one. Without an application object it is
// kept by this library alone. User interface thread only.
QString ApplicationHelpFileName();
void SetApplicationHelpFileName(const QString& helpFile);

// Makes `helpFile` the application's help file for the lifetime of the object and then puts the
// previous name back.
class THelpFileSwitch {
public:
    explicit THelpFileSwitch(const QString& helpFile);
    ~THelpFileSwitch();
    THelpFileSwitch(const THelpFileSwitch&) = delete;
    THelpFileSwitch& operator=(const THelpFileSwitch&) = delete;

    // The help file name that was current before.
    const QString& OrigHelp() const { return FOrigHelp; }

private:
    QString FOrigHelp;
};

// The help file's path on this system: the name keeps its Windows form ("\" between the parts);
// elsewhere each backslash becomes "/". Empty for an empty name.
QString LocalHelpPath(const QString& helpFile);

// Whether the help file is there and readable.
bool HelpFileExists(const QString& helpFile);

// Opens a help file that exists at `localPath` at topic `helpContext`. The default hands the
// file to the desktop's viewer for its kind (which has no notion of topics).
using HelpViewer = std::function<void(const QString& localPath, int helpContext)>;
// Replaces the viewer (an empty one restores the default); returns the previous one.
HelpViewer SetHelpViewer(HelpViewer viewer);

// Opens `helpFile` at `helpContext` when the file exists; true when it was handed to the
// viewer. A missing file or directory does nothing.
bool OpenHelpFile(const QString& helpFile, int helpContext = 0);

// Opens the application's help file at `helpContext`, as OpenHelpFile.
bool ShowHelpTopic(int helpContext);

} // namespace zevra
