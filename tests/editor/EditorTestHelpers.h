// Finding the editor's children the way a user sees them: by kind, text and place.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

template <typename ComponentType>
std::vector<ComponentType*> childrenOfType (juce::Component& parent)
{
    std::vector<ComponentType*> found;
    for (auto* child : parent.getChildren())
        if (auto* c = dynamic_cast<ComponentType*> (child))
            found.push_back (c);
    return found;
}
