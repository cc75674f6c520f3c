#pragma once

// A window's size and place kept between runs, in the current user's settings. The window is
// put back where it was when it is first shown (only where that place is still on a screen,
// and never smaller than its layout needs), and its place is written when it closes.
//
//   new TWindowPlacement(window, u"Reassign Patient Orders"_s);  // before the first show
//
// The settings are the current user's key "Software\Zevra\Windows\<name>", values "Left", "Top",
// "Width", "Height" (the normal geometry, in logical pixels of the desktop) and "Maximized".

#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

class QWidget;

namespace zevra {

struct TStoredPlacement {
    QRect Geometry;
    bool Maximized = false;
};

class TWindowPlacement : public QObject {
public:
    // Watches `window` (and is owned by it); `name` picks its settings key.
    TWindowPlacement(QWidget* window, const QString& name);

    static QString KeyPath(const QString& name);
    // The stored placement; nullopt when there is none or it does not read as one.
    static std::optional<TStoredPlacement> Read(const QString& name);
    static void Write(const QString& name, const TStoredPlacement& placement);
    // Where a stored placement goes on the screens there are now: nullopt when no screen
    // shows enough of it to be reached (a screen that went away); otherwise the geometry,
    // grown to `minimum` and moved inside the screen it is mostly on.
    static std::optional<QRect> Fitted(const QRect& stored, QSize minimum);

    // Writes the window's placement now (also done when it closes).
    void Save() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Restore();

    QWidget* FWindow;
    QString FName;
    bool FRestored = false;
};

} // namespace zevra
