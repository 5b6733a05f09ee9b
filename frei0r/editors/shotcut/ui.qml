// Shotcut's panel for the frei0r filter velmora_ashgrade. The slider shows
// the effect's own Saturation, -100 to 100 with -25 as default; the filter
// takes it as a number from 0 to 1, (saturation + 100) / 200, in property
// '0'. Shotcut's KeyframableFilter keeps the keyframes: a value at each
// position while the keyframes button is on, the animate-in and animate-out
// values at the ends, one value otherwise.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Shotcut.KeyframableFilter {
    readonly property string amount: '0'
    readonly property real saturationMin: -100
    readonly property real saturationMax: 100
    readonly property real saturationDefault: -25

    function toAmount(saturation) {
        return (saturation - saturationMin) / (saturationMax - saturationMin);
    }

    function toSaturation(value) {
        return saturationMin + (saturationMax - saturationMin) * value;
    }

    function setControls() {
        blockUpdate = true;
        slider.value = toSaturation(filter.getDouble(amount, getPosition()));
        keyframesButton.checked = filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount(amount) > 0;
        blockUpdate = false;
        slider.enabled = isSimpleKeyframesActive();
    }

    function updateSimpleKeyframes() {
        setControls();
        updateFilter(amount, toAmount(slider.value), keyframesButton, null);
    }

    keyframableParameters: [amount]
    startValues: [toAmount(saturationDefault)]
    middleValues: [toAmount(saturationDefault)]
    endValues: [toAmount(saturationDefault)]
    width: 350
    height: 100
    Component.onCompleted: {
        if (filter.isNew) {
            filter.set(amount, toAmount(saturationDefault));
            filter.savePreset(preset.parameters);
        }
        setControls();
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 4

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            id: preset

            parameters: [amount]
            Layout.columnSpan: 3
            onBeforePresetLoaded: filter.resetProperty(amount)
            onPresetSelected: {
                setControls();
                initializeSimpleKeyframes();
            }
        }

        Label {
            text: qsTr('Saturation')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: slider

            minimumValue: saturationMin
            maximumValue: saturationMax
            decimals: 0
            onValueChanged: updateFilter(amount, toAmount(slider.value), keyframesButton, getPosition())
        }

        Shotcut.UndoButton {
            onClicked: slider.value = saturationDefault
        }

        Shotcut.KeyframesButton {
            id: keyframesButton

            onToggled: {
                slider.enabled = true;
                toggleKeyframes(checked, amount, toAmount(slider.value));
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        target: filter

        function onChanged() {
            setControls();
        }

        function onInChanged() {
            updateSimpleKeyframes();
        }

        function onOutChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateInChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateOutChanged() {
            updateSimpleKeyframes();
        }

        function onPropertyChanged(name) {
            setControls();
        }
    }

    Connections {
        target: producer

        function onPositionChanged() {
            setControls();
        }
    }
}
