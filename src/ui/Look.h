#pragma once

class QApplication;
class QIcon;
class QString;

// The station's one look: font, palette and the application style sheet (station.qss). Screens
// mark widgets with the dynamic property "role"; colours and fonts live in the style sheet only.
void applyLook(QApplication& app);

// Line pictures for the buttons of the sales screens, drawn so that they stay sharp at any size:
// "search", "classes", "backspace", "more", "back", "zero", "recognise".
QIcon stationIcon(const QString& name);
