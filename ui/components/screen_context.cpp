/*
 * Takes over the client's parts by move and, where Q_ASSERT is active, stops at once on a null
 * pointer that an accessor would otherwise dereference later.
 */
#include "ui/components/screen_context.h"

#include <QtGlobal>
#include <utility>

namespace quillborn::ui {

ScreenContext::ScreenContext(app::ClientParts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {
    // Checks the member, since the parameter has already been moved from.
    Q_ASSERT(parts_.account && parts_.selections && parts_.activity && parts_.storage && parts_.histories
             && parts_.photos && parts_.settings && parts_.service);
    Q_ASSERT(parts_.accountCommands && parts_.selectionCommands && parts_.runCommands && parts_.restoreCommands
             && parts_.settingsCommands && parts_.photosCommands);
    Q_ASSERT(parts_.loginItem && parts_.workers && parts_.logger);
}

}  // namespace quillborn::ui
