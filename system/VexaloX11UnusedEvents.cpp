#include "VexaloX11UnusedEvents.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include <xcb/xcb.h>

namespace
{
class UnusedEventFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        // The top bit tells an event another client sent.
        switch (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f)
        {
        case XCB_REPARENT_NOTIFY:
        case XCB_GRAVITY_NOTIFY:
        case XCB_CIRCULATE_NOTIFY: return true;
        default: return false;
        }
    }
};
} // namespace

void VexaloX11UnusedEvents::drop()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    // Never destroyed: installed for the life of the application object.
    static UnusedEventFilter* const filter = new UnusedEventFilter;
    application->installNativeEventFilter(filter);
}
