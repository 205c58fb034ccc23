#include "editor/PopupAccessibility.h"

namespace tarnovelle::popups
{
    namespace
    {
        // JUCE's menu windows: top-level components it names "menu".
        std::vector<juce::Component*> menuWindows()
        {
            std::vector<juce::Component*> found;
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
                    found.push_back (c);
            return found;
        }

        // The item of another menu window whose submenu is open: its text names the submenu.
        juce::String openingItem (const std::vector<juce::Component*>& menus, const juce::Component* submenu)
        {
            for (auto* menu : menus)
                if (menu != submenu)
                    for (auto* item : menu->getChildren())
                        if (auto* handler = item->getAccessibilityHandler();
                            handler != nullptr && handler->getCurrentState().isExpanded())
                            return handler->getTitle();
            return {};
        }
    } // namespace

    void show (juce::PopupMenu menu, const juce::PopupMenu::Options& options, const juce::String& title)
    {
        const auto before = menuWindows();
        menu.showMenuAsync (options);
        for (auto* window : menuWindows())
            if (std::find (before.begin(), before.end(), window) == before.end())
                window->setTitle (title);
    }

    Keeper::Keeper() { startTimer (30); }
    Keeper::~Keeper() { stopTimer(); }

    void Keeper::timerCallback()
    {
        const auto menus = menuWindows();
        for (auto* menu : menus)
            if (menu->getTitle().isEmpty())
                if (const auto title = openingItem (menus, menu); title.isNotEmpty())
                    menu->setTitle (title);

        if (! menus.empty() || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
            return;
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr || ! focused->isShowing())
            return;
        if (auto* handler = focused->getAccessibilityHandler(); handler != nullptr && ! handler->isIgnored()
                                                                && handler->getCurrentState().isFocusable()
                                                                && ! handler->hasFocus (false))
            handler->grabFocus();
    }
} // namespace tarnovelle::popups
