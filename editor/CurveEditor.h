#pragma once

// The editor's graph widget: a unit square with grid lines, polylines (Curve)
// and draggable markers (Handle), each keyed by an int id.
//
// The widget gives handles no meaning. It moves the pressed handle under the
// mouse and lets its subclass hooks and its listeners correct or veto the new
// state before storing it. Everything is in normalised coordinates: x from 0
// at the left to 1 at the right, y from 0 at the bottom to 1 at the top.
//
// Handles and curves are walked in the iteration order of juce::HashMap
// (slot |id| mod 101 ascending, newest first within a slot): for small ids
// that is ascending id order, which decides the drawing order of curves and
// which of two equally near handles a press takes.
//
// Message thread only. None of the setters repaint; their callers do.

#include "Curve.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CurveEditor : public juce::Component
{
public:
    enum HandleShape
    {
        ellipseHandle = 1,
        squareHandle = 2,
        triangleHandle = 3,
        arrowHandle = 4
    };

    enum HandleFlags
    {
        horizontalLineFlag = 1,
        verticalLineFlag = 16
    };

    enum ColourIds
    {
        backgroundColourId = 0x2000200,
        outlineColourId = 0x2000300,
        gridColourId = 0x2000400,
        handleTextColourId = 0x2000500
    };

    /** A draggable marker, copied by value. */
    struct Handle
    {
        Handle() = default;
        Handle (juce::Point<float> position, float size, int shape, int rotation, juce::Colour colour, int flags, const juce::String& text);

        /** The unit outline of `shape` centred on the origin (one pixel wide, y
            downward), turned by `rotation` quarter turns clockwise on screen. */
        juce::Path getPath() const;

        juce::Point<float> position;
        float size = 0.0f;              // pixels: shape scale, half-width of the hit box, text height
        int shape = ellipseHandle;
        int rotation = 2;               // quarter turns clockwise
        juce::Colour colour { 0xff000000 };
        int flags = 0;
        juce::String text;
        bool selected = false;
        bool selectable = false;
    };

    /** Hears about presses, drags and double clicks. Notified from the last
        added listener to the first; a listener may change the Handle& it gets,
        and where the editor stores the handle afterwards the change is kept. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void handleDragStarted (CurveEditor* editor, int id, Handle& handle) = 0;
        virtual void handleDragEnded (CurveEditor* editor, int id, Handle& handle) {}
        virtual void handlePositionChanged (CurveEditor* editor, int id, Handle& handle) = 0;
        virtual void handleFocusChanged (CurveEditor* editor, int id) {}
        virtual void handleDoubleClick (CurveEditor* editor, int id, Handle& handle) = 0;
        virtual void backGroundDoubleClick (CurveEditor* editor, const juce::Point<float>& position) {}
        virtual void backGroundClick (CurveEditor* editor, const juce::Point<float>& position) {}
    };

    CurveEditor();
    ~CurveEditor() override = default;

    void setHandle (int id, const Handle& handle);

    /** A copy; a default handle for an unknown id. */
    Handle getHandle (int id) const;

    void removeHandle (int id);

    void setCurve (int id, const Curve& curve);
    void removeCurve (int id);

    /** True and a copy in `result` when a curve has that id. */
    bool getCurve (int id, Curve& result) const;

    /** Horizontal lines at the normalised y positions, vertical lines at the x positions. */
    void setGridPositions (const juce::Array<float>& yGrid, const juce::Array<float>& xGrid);

    const juce::Array<float>& getHorizontalGridPositions() const noexcept { return yGrid; }
    const juce::Array<float>& getVerticalGridPositions() const noexcept { return xGrid; }

    /** The text shown beside the handle that is being dragged. */
    void setCursorInfo (const juce::String& info);
    const juce::String& getCursorInfo() const noexcept { return cursorInfo; }

    /** The handle the last press hit (-1: none); the active one while a button is held. */
    int getFocusedHandle() const noexcept { return focusedHandle; }

    /** Ignores null and listeners already registered. Listeners are not removed:
        they must outlive the editor's notifications. */
    void addListener (Listener* listener);

    /** The id of the handle whose square hit box holds the pixel, the nearest
        one when several do; -1 when none. The box lies around the handle's
        centre as drawn (getHandleCentre). */
    int getHandleFromPoint (const juce::Point<int>& point) const;

    /** Where a handle's shape is drawn and grabbed: the pixel of its position,
        moved inwards just far enough that the whole shape, with the outline of
        a selected handle, lies inside the 1-pixel border. A handle at an edge
        (a pass band's triangle on the top edge, a band at the lowest frequency)
        thus shows all of itself; elsewhere this is its pixel position. Its
        guide lines stay at its position. */
    juce::Point<float> getHandleCentre (const Handle& handle) const;

    /** The area a handle's shape covers as drawn, around getHandleCentre, with room
        for a selected handle's outline; empty for a shape that draws nothing. */
    juce::Rectangle<float> getHandleBounds (const Handle& handle) const;

    /** Where the cursor text is drawn beside a held handle: a box as wide as the
        whole text plus a small margin, always inside the 1-pixel border and clear
        of the handle's shape. Its first place is centred on the handle, two handle
        sizes below a handle in the upper half and above one in the lower half;
        where that, moved inside the border, would cover the handle or another
        one, the box goes to the other side, or beside the handle (left, then
        right), whichever first covers no handle. */
    juce::Rectangle<int> getCursorBox (const Handle& handle) const;

    // juce::Component
    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void resized() override;

    /** The pixel position of a normalised point (x kept within 1 ... width - 1). */
    float toPixelX (float x) const noexcept;
    float toPixelY (float y) const noexcept;

    /** The normalised position of a mouse position, clamped to the unit square. */
    juce::Point<float> toNormalised (juce::Point<float> mousePosition) const noexcept;

protected:
    void paintAxisGrid (juce::Graphics& g, const juce::Array<float>& positions, bool horizontal);
    void paintHandles (juce::Graphics& g, bool drawHandles, bool drawGuides);
    void paintCurves (juce::Graphics& g);

    // Hooks for subclasses, called before the listeners.
    virtual void handleDragStarted (int id, Handle& handle) {}
    virtual void handleDragEnded (int id, Handle& handle) {}
    virtual void handlePositionChanged (int id, Handle& handle) {}
    virtual void handleFocusChanged (int id) {}
    virtual void handleDoubleClick (int id, Handle& handle) {}
    virtual void backGroundDoubleClick (const juce::Point<float>& position) {}
    virtual void backGroundClick (const juce::Point<float>& position) {}

    /** The colour of one of the widget's ids: the component's own, else the
        look-and-feel's, else `fallback` (a look-and-feel that is no theme of
        ours does not know the ids). */
    juce::Colour findColourOr (int colourId, juce::Colour fallback) const;

    /** Calls f on every listener, from the last added to the first. */
    template <typename Function>
    void callListeners (Function&& f)
    {
        for (int i = listeners.size(); --i >= 0;)
        {
            i = juce::jmin (i, listeners.size() - 1);

            if (i < 0)
                break;

            f (*listeners.getUnchecked (i));
        }
    }

    juce::Array<Listener*> listeners;
    juce::HashMap<int, Curve> curves { 101 };
    juce::CriticalSection curveLock;
    juce::HashMap<int, Handle> handles { 101 };
    int focusedHandle = -1;
    int hoveredHandle = -1;
    int mouseMode = 0;              // 0 idle, 1 a handle is held
    juce::String cursorInfo;
    bool handlePressed = false;
    juce::Array<float> yGrid;
    juce::Array<float> xGrid;

private:
    /** A handle's shape extent around its centre, with room for a selected handle's outline. */
    static juce::Rectangle<float> getShapeExtent (const Handle& handle);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};
