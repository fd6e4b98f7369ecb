import QtQuick
import se.quillborn.backup.restore
import se.quillborn.backup.shell

RestoreView {}
