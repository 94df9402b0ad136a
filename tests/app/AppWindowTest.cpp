// The window's plain page, rendered into an image without a display.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/ui/AppWindow.h"

// Draws the page off screen and reads its pixels back; the JUCE initialiser has to exist before
// the view is made.
TEST(AppWindow, PlainPagePaintsTheBackgroundAndItsText) {
    juce::ScopedJuceInitialiser_GUI gui;
    zoma::ui::PlainView view;
    view.setBounds(0, 0, 400, 200);
    view.setBackground(0.06f, 0.12f, 0.17f, 1.0f);
    view.setLines("Warm Pad", "Audio: JACK system at 44100 Hz\nMIDI: JACK virtual port Zoma Pro");
    const juce::Image image = view.createComponentSnapshot(view.getLocalBounds());

    const juce::Colour background = juce::Colour::fromFloatRGBA(0.06f, 0.12f, 0.17f, 1.0f);
    // The bottom right corner lies away from the text, so the colour can be compared exactly.
    EXPECT_EQ(image.getPixelAt(399, 199).getARGB(), background.getARGB());
    // Light text on the dark page.
    int bright = 0;
    // Brightness is the largest colour channel, 0.17 for the background, far below the 0.8 limit.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            if (image.getPixelAt(x, y).getBrightness() > 0.8f) ++bright;
    EXPECT_GT(bright, 100);
}
