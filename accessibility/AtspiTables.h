// The AT-SPI numbers the bridge speaks: roles (and the names clients show for them),
// states, coordinate kinds, layers and text boundaries, as AT-SPI 2 defines them, and
// JUCE's roles mapped onto them.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnovelle::atspi
{

    enum Role : juce::uint32
    {
        roleCheckMenuItem = 8,
        roleComboBox = 11,
        roleDialog = 16,
        roleFrame = 23,
        roleImage = 27,
        roleLabel = 29,
        roleList = 31,
        roleListItem = 32,
        roleMenu = 33,
        roleMenuBar = 34,
        roleMenuItem = 35,
        rolePanel = 39,
        roleProgressBar = 42,
        rolePushButton = 43,
        roleRadioButton = 44,
        roleScrollBar = 48,
        roleSlider = 51,
        roleTable = 55,
        roleTableCell = 56,
        roleTableColumnHeader = 57,
        roleToggleButton = 62,
        roleToolTip = 64,
        roleTree = 65,
        roleWindow = 69,
        roleApplication = 75,
        roleEntry = 79,
        roleLink = 88,
        roleTableRow = 90,
        roleTreeItem = 91,
        roleStatic = 116,
    };

    enum State : unsigned
    {
        stateActive = 1,
        stateChecked = 4,
        stateCollapsed = 5,
        stateEditable = 7,
        stateEnabled = 8,
        stateExpandable = 9,
        stateExpanded = 10,
        stateFocusable = 11,
        stateFocused = 12,
        stateModal = 16,
        stateMultiSelectable = 18,
        stateSelectable = 22,
        stateSelected = 23,
        stateSensitive = 24,
        stateShowing = 25,
        stateSingleLine = 26,
        stateVisible = 30,
        stateCheckable = 41,
    };

    enum Coordinates : juce::uint32
    {
        coordinatesScreen = 0,
        coordinatesWindow = 1,
        coordinatesParent = 2,
    };

    enum Layer : juce::uint32
    {
        layerWidget = 3,
        layerPopup = 5,
        layerWindow = 7,
    };

    // Text granularities (GetStringAtOffset) and the older boundaries (GetTextAtOffset).
    enum Granularity : juce::uint32
    {
        granularityCharacter = 0,
        granularityWord = 1,
        granularityLine = 3,
    };

    inline juce::uint32 granularityForBoundary (juce::uint32 boundary)
    {
        // char; word start and end; sentence start and end; line start and end
        return boundary == 0 ? granularityCharacter : (boundary <= 2 ? granularityWord : granularityLine);
    }

    inline juce::uint32 roleFor (juce::AccessibilityRole role)
    {
        using R = juce::AccessibilityRole;
        switch (role)
        {
            case R::button: return rolePushButton;
            case R::toggleButton: return roleToggleButton;
            case R::radioButton: return roleRadioButton;
            case R::comboBox: return roleComboBox;
            case R::image: return roleImage;
            case R::slider: return roleSlider;
            case R::label: return roleLabel;
            case R::staticText: return roleStatic;
            case R::editableText: return roleEntry;
            case R::menuItem: return roleMenuItem;
            case R::menuBar: return roleMenuBar;
            case R::popupMenu: return roleMenu;
            case R::table: return roleTable;
            case R::tableHeader: return roleTableColumnHeader;
            case R::column: return roleTableColumnHeader;
            case R::row: return roleTableRow;
            case R::cell: return roleTableCell;
            case R::hyperlink: return roleLink;
            case R::list: return roleList;
            case R::listItem: return roleListItem;
            case R::tree: return roleTree;
            case R::treeItem: return roleTreeItem;
            case R::progressBar: return roleProgressBar;
            case R::dialogWindow: return roleDialog;
            case R::window: return roleFrame;
            case R::scrollBar: return roleScrollBar;
            case R::tooltip: return roleToolTip;
            case R::splashScreen: return roleWindow;
            case R::group:
            case R::ignored:
            case R::unspecified: break;
        }
        return rolePanel;
    }

    // The role's name as AT-SPI clients show it (atspi_role_get_name).
    inline const char* roleName (juce::uint32 role)
    {
        switch (role)
        {
            case roleCheckMenuItem: return "check menu item";
            case roleComboBox: return "combo box";
            case roleDialog: return "dialog";
            case roleFrame: return "frame";
            case roleImage: return "image";
            case roleLabel: return "label";
            case roleList: return "list";
            case roleListItem: return "list item";
            case roleMenu: return "menu";
            case roleMenuBar: return "menu bar";
            case roleMenuItem: return "menu item";
            case rolePanel: return "panel";
            case roleProgressBar: return "progress bar";
            case rolePushButton: return "push button";
            case roleRadioButton: return "radio button";
            case roleScrollBar: return "scroll bar";
            case roleSlider: return "slider";
            case roleTable: return "table";
            case roleTableCell: return "table cell";
            case roleTableColumnHeader: return "table column header";
            case roleToggleButton: return "toggle button";
            case roleToolTip: return "tool tip";
            case roleTree: return "tree";
            case roleWindow: return "window";
            case roleApplication: return "application";
            case roleEntry: return "entry";
            case roleLink: return "link";
            case roleTableRow: return "table row";
            case roleTreeItem: return "tree item";
            case roleStatic: return "static";
            default: return "unknown";
        }
    }

} // namespace tarnovelle::atspi
