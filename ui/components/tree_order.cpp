/*
 * Sets up the collator that lessThan compares names with: pinned locale, case ignored.
 */
#include "ui/components/tree_order.h"

#include "ui/components/number_format.h"

namespace quillborn::ui {

TreeNameOrder::TreeNameOrder() : collator_(pinnedLocale()) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

}  // namespace quillborn::ui
