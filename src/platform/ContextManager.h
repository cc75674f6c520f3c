#pragma once

// The clinical context manager the broker can take part in: an outside component that keeps the
// applications of one workstation on the same user. The system ships no implementation; a host
// program that has one installs a factory and hands a control to the broker's Contextor, and
// tests use a double. Only the operations the broker and the sign-on call are declared here.

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace zevra {

// One named item of a context ("user.id.logon.zevratoken" and the like) with its value as text.
class ContextItem {
public:
    ContextItem() = default;
    ContextItem(QString name, QString value) : FName(std::move(name)), FValue(std::move(value)) {}

    const QString& Name() const noexcept { return FName; }
    void SetName(const QString& name) { FName = name; }
    const QString& Value() const noexcept { return FValue; }
    void SetValue(const QString& value) { FValue = value; }

private:
    QString FName;
    QString FValue;
};

// A collection of items: the current context, or a proposed change. Item names are compared
// without regard to case, as context managers name their items.
class ContextItemCollection {
public:
    // Adds the item at the end; an item of the same name already present is replaced in place,
    // since a context holds each name once.
    void Add(const ContextItem& item) {
        for (ContextItem& present : FItems) {
            if (present.Name().compare(item.Name(), Qt::CaseInsensitive) == 0) {
                present = item;
                return;
            }
        }
        FItems.append(item);
    }

    // The item of that name, or null when the collection has none.
    const ContextItem* Present(const QString& name) const {
        for (const ContextItem& item : FItems) {
            if (item.Name().compare(name, Qt::CaseInsensitive) == 0)
                return &item;
        }
        return nullptr;
    }

    qsizetype Count() const noexcept { return FItems.size(); }
    const ContextItem& Item(qsizetype index) const { return FItems.at(index); }
    const QList<ContextItem>& Items() const noexcept { return FItems; }

private:
    QList<ContextItem> FItems;
};

// The context manager control. Every operation may raise (an EZevraError or any other
// exception); the callers decide what a failure means.
class ContextManager {
public:
    virtual ~ContextManager() = default;

    // Joins the context as this application: `applicationName` ("BrokerLoginModule#"), the
    // passcode the manager expects, whether to survey, and the notification filter ("*").
    virtual void Run(const QString& applicationName, const QString& passcode, bool survey,
                     const QString& notificationFilter) = 0;

    // The items of the current context.
    virtual ContextItemCollection CurrentContext() = 0;

    // Announces a change; EndContextChange commits (or drops) the proposed items.
    virtual void StartContextChange() = 0;
    virtual void EndContextChange(bool commit, const ContextItemCollection& items) = 0;
};

// Creating a new control (the sign-on publishes the user through a control of its own). Without
// an installed factory there is no context manager and creating gives null.
using ContextManagerFactory = std::function<std::unique_ptr<ContextManager>()>;

namespace detail {
inline ContextManagerFactory& ContextManagerFactorySlot() {
    static ContextManagerFactory factory;
    return factory;
}
} // namespace detail

// Installs the factory (an empty one removes it); returns the previous one.
inline ContextManagerFactory InstallContextManagerFactory(ContextManagerFactory factory) {
    return std::exchange(detail::ContextManagerFactorySlot(), std::move(factory));
}

// A new control from the installed factory, or null when none is installed.
inline std::unique_ptr<ContextManager> CreateContextManager() {
    const ContextManagerFactory& factory = detail::ContextManagerFactorySlot();
    return factory ? factory() : nullptr;
}

} // namespace zevra
