// Shotcut's entry for the frei0r filter velmora_ashgrade: the name and
// search words of its filter menu, and the one keyframable parameter,
// property '0', the filter's Saturation from 0 to 1.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: "Velmora Ashgrade"
    keywords: "velmora ashgrade zyr look film grade colour color saturation contrast"
    mlt_service: "frei0r.velmora_ashgrade"
    qml: "ui.qml"

    keyframes {
        allowAnimateIn: true
        allowAnimateOut: true
        simpleProperties: ['0']
        parameters: [
            Parameter {
                name: "Saturation"
                property: '0'
                isCurve: true
                minimum: 0
                maximum: 1
            }
        ]
    }
}
