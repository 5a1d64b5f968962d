#pragma once
// Combo boxes that a screen reader knows by their accessible name. Qt 6.4
// names a combo box on Linux by its current text, whatever accessibleName
// says, so that 16 baud lists all read "9600"; these interfaces take the name
// when one is set and are Qt's combo box otherwise: the current text as value,
// the list of entries and the line edit as children, the popup as action.

// Installs, once, the factory that gives every combo box of the application
// such an interface. Interfaces made before that keep Qt's own, so it is
// called before the first combo box is made.
void nameComboBoxesForScreenReaders();
