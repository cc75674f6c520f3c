// Ends a program the moment its first window of interest has been drawn, for the start-up
// benchmark: Qt loads this plugin into the program when the environment names it
// (QT_PLUGIN_PATH=<build>/bench/plugins QT_QPA_GENERIC_PLUGINS=zevra-startup-probe), so the
// program itself is unchanged. The window is the top-level widget whose object name is
// ZEVRA_STARTUP_PROBE_WINDOW; once it has been painted the probe prints
// "zevra-startup-probe: <name> painted" and ends the process at once (exit code 0), so the
// time from the program's start to its end is the time to that window.

#include <QApplication>
#include <QGenericPlugin>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

class StartupProbe : public QObject {
public:
    explicit StartupProbe(QString window) : FWindow(std::move(window)) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !FSeen) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->isWindow() && widget->objectName() == FWindow) {
                FSeen = true;
                // The children are drawn in the same pass; the end comes right after it.
                QTimer::singleShot(0, [name = FWindow] {
                    std::printf("zevra-startup-probe: %s painted\n", qPrintable(name));
                    std::fflush(stdout);
                    ::_exit(0);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString FWindow;
    bool FSeen = false;
};

} // namespace

class StartupProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")
public:
    QObject* create(const QString& key, const QString& specification) override {
        Q_UNUSED(specification);
        if (key != QLatin1String("zevra-startup-probe"))
            return nullptr;
        return new StartupProbe(qEnvironmentVariable("ZEVRA_STARTUP_PROBE_WINDOW"));
    }
};

#include "StartupProbePlugin.moc"
