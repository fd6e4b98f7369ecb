import QtQuick
import se.quillborn.backup.overview
import se.quillborn.backup.shell

Item {}
