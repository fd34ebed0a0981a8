// The settings dialog and its about box as Qt widgets.
//
// Controls carry object names for tools and tests: the settings key they
// edit ("SCROLL_SPEED", "BITMAP_PATH", "EFFECT_LIST", ...), or "TABS", "OK",
// "CANCEL", "RESET", "HELP", "SELECT_ALL", "SELECT_NONE", "BITMAP_BROWSE",
// "SOUND_BROWSE"; in the about box "OK", "EMAIL_LINK", "HOMEPAGE_LINK".
#pragma once

class QDialog;
class QWidget;

// The settings dialog after its opening (record cleared, settings loaded,
// controls filled, first tab shown); exec() returns 1 after OK, 2 after
// cancel. The caller owns it.
QDialog* CreateConfigureDialog(QWidget* parent);

// The about box; exec() returns 1 for OK, 2 for Escape.
QDialog* CreateAboutDialog(QWidget* parent);

// Shown and opened by the about box's links.
extern const char kAboutEmail[];
extern const char kAboutHomepage[];
