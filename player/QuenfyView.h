#pragma once
// The player's view: owns the movie object, binds it to its window, hands it every message and
// keeps the main window fitted around itself.
//
// Size rule: whenever the view's client area changes to a nonzero size, the main window is
// given the outer size that holds exactly that client area, the view's sunken edge and one menu
// bar; position and stacking stay. A zero height (no movie) leaves the main window alone.

#include "MoviePlayer.h"
#include "docview/View.h"

#include <QByteArray>

#include <memory>

class CQuenfyView : public CView {
public:
    CQuenfyView();
    ~CQuenfyView() override;

    // Opens m_strMoviePath in the movie object; 1 when a movie was loaded, else 0. A file that
    // does not open, or a path longer than the movie object takes, is refused with the reason in
    // one line on standard error and in a box (the line alone where the toolkit has no screen),
    // since the movie object itself says nothing.
    std::int32_t LoadMovie();

    // The movie file's full path as the bytes the file system holds.
    QByteArray m_strMoviePath;
    std::unique_ptr<CMoviePlayer> m_pMovie;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate() override;
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDraw() override;
};
