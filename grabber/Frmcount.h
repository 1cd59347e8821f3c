#pragma once
// Frmcount, the record-control window: Start Recording and Stop Recording, the countdown line and
// the running figures of a sequence. Its scale unit is the twip.

#include "forms/Form.h"
#include "forms/Label.h"

class Frmcount : public Form {
public:
    Frmcount();

    // The one record-control window of the process, made and loaded on first use.
    static Frmcount& Default();

    // The timing warning; empty until a marker is missed.
    Label Label8;
    Label Label7;
    Label Label6;
    Label Label5;
    // Start Recording.
    Label Label3;
    // Stop Recording.
    Label Label2;
    // The countdown line, hidden until the countdown shows it.
    Label Label1;

protected:
    void Form_Load() override;

private:
    void Label2_Click();
    void Label3_Click();
};
