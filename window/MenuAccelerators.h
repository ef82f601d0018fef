// SPDX-License-Identifier: MIT
#pragma once

class QMenu;

// Keeps the accelerator letters of a menu's items unique. Walking the items top down, an item
// whose marked letter ("&x", compared ignoring case) is already taken by an item above it loses
// its mark and is marked instead at the first letter or digit of its caption that no item of the
// menu uses; with none left it shows no mark. Separators are skipped and "&&" stands for a
// literal ampersand. Items of submenus are left to their own menu.
//
// Applies the rule at once and again each time the menu is about to show, so captions set later
// are covered. Each item's intended caption is kept in its "caption" property; the text shown is
// the item's text(). Runs on the window thread.
void ApplyAcceleratorRule(QMenu* menu);
