/*
 * Puts a window back in its stored place when it is first shown and stores the place when it
 * closes. The object filters the window's events: the first Show leads through Read and Fitted to
 * setGeometry, and a Close leads through Save to Write. Read and Write share one registry key and
 * its value names, with numbers kept as text, so a change to one needs the same change in the
 * other.
 */
#include "common/ui/WindowPlacement.h"

#include "common/Registry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace zevra {

namespace {

// Less of a window than this in sight of a screen cannot be grabbed and moved back.
constexpr int ReachableEdge = 48;

// Text that is no number, or one too large for an int, gives nullopt, which keeps it apart from a
// stored 0.
std::optional<int> NumberOf(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

TWindowPlacement::TWindowPlacement(QWidget* window, const QString& name)
    : QObject(window), FWindow(window), FName(name) {
    window->installEventFilter(this);
}

QString TWindowPlacement::KeyPath(const QString& name) {
    return u"Software\\Zevra\\Windows\\"_s + name;
}

std::optional<TStoredPlacement> TWindowPlacement::Read(const QString& name) {
    const QString key = KeyPath(name);
    const auto left = NumberOf(ReadRegistryText(RegistryRoot::CurrentUser, key, u"Left"_s));
    const auto top = NumberOf(ReadRegistryText(RegistryRoot::CurrentUser, key, u"Top"_s));
    const auto width = NumberOf(ReadRegistryText(RegistryRoot::CurrentUser, key, u"Width"_s));
    const auto height = NumberOf(ReadRegistryText(RegistryRoot::CurrentUser, key, u"Height"_s));
    // Left and Top may be negative, as on a screen to the left of the primary one; only the sizes
    // are limited.
    if (!left || !top || !width || !height || *width <= 0 || *height <= 0 || *width > 100000 ||
        *height > 100000)
        return std::nullopt;
    TStoredPlacement placement;
    placement.Geometry = QRect(*left, *top, *width, *height);
    placement.Maximized = ReadRegistryText(RegistryRoot::CurrentUser, key, u"Maximized"_s) == u"1"_s;
    return placement;
}

void TWindowPlacement::Write(const QString& name, const TStoredPlacement& placement) {
    const QString key = KeyPath(name);
    const QRect& g = placement.Geometry;
    WriteRegistryText(RegistryRoot::CurrentUser, key, u"Left"_s, QString::number(g.x()));
    WriteRegistryText(RegistryRoot::CurrentUser, key, u"Top"_s, QString::number(g.y()));
    WriteRegistryText(RegistryRoot::CurrentUser, key, u"Width"_s, QString::number(g.width()));
    WriteRegistryText(RegistryRoot::CurrentUser, key, u"Height"_s, QString::number(g.height()));
    WriteRegistryText(RegistryRoot::CurrentUser, key, u"Maximized"_s, placement.Maximized ? u"1"_s : u"0"_s);
}

std::optional<QRect> TWindowPlacement::Fitted(const QRect& stored, QSize minimum) {
    const QScreen* best = nullptr;
    int bestArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(stored);
        // A common part of 1000 by 40 pixels counts as 0, because 40 is below ReachableEdge. If
        // that holds on every screen, no screen is chosen.
        const int area = common.width() >= ReachableEdge && common.height() >= ReachableEdge
                             ? common.width() * common.height()
                             : 0;
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (!best)
        return std::nullopt;
    const QRect area = best->availableGeometry();
    // The screen has the last word over the minimum: 2000 by 600 with a minimum of 400 by 700 on a
    // 1920 by 1040 area becomes 1920 by 700.
    QRect fitted(stored.topLeft(), stored.size().expandedTo(minimum).boundedTo(area.size()));
    // On an area from 0 to 1919, a width of 800 at left 1500 ends at 2299 and is moved to start at
    // 1120. The size already fits, so the left and top moves below cannot push the far edges out
    // again.
    if (fitted.right() > area.right())
        fitted.moveRight(area.right());
    if (fitted.bottom() > area.bottom())
        fitted.moveBottom(area.bottom());
    if (fitted.left() < area.left())
        fitted.moveLeft(area.left());
    if (fitted.top() < area.top())
        fitted.moveTop(area.top());
    return fitted;
}

void TWindowPlacement::Save() const {
    TStoredPlacement placement;
    placement.Maximized = FWindow->isMaximized();
    // geometry() of a maximized or minimized window is not the size it returns to;
    // normalGeometry() is.
    placement.Geometry =
        FWindow->isMaximized() || FWindow->isMinimized() ? FWindow->normalGeometry() : FWindow->geometry();
    // An empty rectangle is not written, so the placement stored earlier stays.
    if (placement.Geometry.isValid())
        Write(FName, placement);
}

void TWindowPlacement::Restore() {
    // Set before reading, so there is one try only: a window hidden and shown again stays where
    // the user left it.
    FRestored = true;
    const std::optional<TStoredPlacement> stored = Read(FName);
    if (!stored)
        return;
    const QSize minimum = FWindow->minimumSizeHint().expandedTo(FWindow->minimumSize());
    if (const std::optional<QRect> fitted = Fitted(stored->Geometry, minimum))
        FWindow->setGeometry(*fitted);
    // Comes after setGeometry, so that the fitted rectangle is what the window returns to from the
    // maximized state. It applies even when no screen fitted.
    if (stored->Maximized)
        FWindow->setWindowState(FWindow->windowState() | Qt::WindowMaximized);
}

bool TWindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FWindow) {
        if (event->type() == QEvent::Show && !FRestored)
            Restore();
        else if (event->type() == QEvent::Close)
            Save();
    }
    // The window still handles both events itself. The filter runs before the window's own close
    // handling, so the place is saved even if the window then refuses to close.
    return false;
}

} // namespace zevra
