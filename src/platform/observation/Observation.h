#pragma once

#include <QObject>

#include <utility>

// Calls callback with a property's current value at once, then with the new value after
// every change, for as long as both object and context live:
//
//     observe(settings, &ResizeSettings::showsDropShelf,
//             &ResizeSettings::showsDropShelfChanged, this,
//             [this](bool shows) { updateShelf(shows); });
//
// The value is read again from the getter on each change, so signals without arguments
// work as well.
template <typename Object, typename Value, typename... SignalArguments, typename Callback>
QMetaObject::Connection observe(const Object *object, Value (Object::*getter)() const,
                                void (Object::*changed)(SignalArguments...), const QObject *context,
                                Callback &&callback)
{
    callback((object->*getter)());
    return QObject::connect(
        object, changed, context,
        [object, getter, callback = std::forward<Callback>(callback)]() mutable {
            callback((object->*getter)());
        });
}
