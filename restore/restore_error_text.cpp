/*
 * Turns an error held in an exception_ptr into text by rethrowing it and letting the first
 * matching handler answer. The std::exception handler must therefore stay below the types that
 * have a description() of their own.
 */
#include "restore/restore_error_text.h"

#include "api/api_error.h"
#include "api/download_error.h"
#include "api/http_session.h"
#include "core/cancellation.h"
#include "files/beneath_folder.h"
#include "restore/restore_engine_types.h"

#include <system_error>

namespace quillborn {

QString restoreErrorText(const std::exception_ptr& error) {
    try {
        // The pointer must hold an exception: rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const DownloadError& e) {
        return e.description();
    } catch (const APIError& e) {
        return e.description();
    } catch (const HttpError& e) {
        return e.description();
    } catch (const RestoreEngineError& e) {
        return e.description();
    } catch (const LinkInTheWay& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace quillborn
