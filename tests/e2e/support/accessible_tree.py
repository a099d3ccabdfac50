#!/usr/bin/python3
"""Prints, as JSON, the accessible objects of the windows of one process as a
screen reader meets them on the accessibility bus: role, name, description,
states, the labels it is labelled by, and its value (the text of a text, the
current value of a slider, the selected item of a combo box).

usage: accessible_tree.py PID [WINDOW_NAME]
"""
import json
import sys

import pyatspi


def value_of(node):
    role = node.getRole()
    if role == pyatspi.ROLE_COMBO_BOX:
        # Qt's combo box exposes its selection through the Selection
        # interface of the box or of its list.
        for holder in [node] + [c for c in node if c is not None]:
            try:
                selection = holder.querySelection()
            except NotImplementedError:
                continue
            if selection.nSelectedChildren > 0:
                return selection.getSelectedChild(0).name
    try:
        text = node.queryText()
        return text.getText(0, -1)
    except NotImplementedError:
        pass
    try:
        return node.queryValue().currentValue
    except NotImplementedError:
        return None


def describe(node):
    states = node.getState()
    labels = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                labels.append(relation.getTarget(i).name)
    return {
        "role": node.getRoleName(),
        "name": node.name,
        "description": node.description,
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "checked": states.contains(pyatspi.STATE_CHECKED),
        "labelledBy": labels,
        "value": value_of(node),
        "children": [describe(c) for c in node if c is not None],
    }


def main():
    pid = int(sys.argv[1])
    wanted = sys.argv[2] if len(sys.argv) > 2 else None
    windows = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.get_process_id() != pid:
            continue
        for window in app:
            if window is None or (wanted is not None and window.name != wanted):
                continue
            windows.append(describe(window))
    json.dump(windows, sys.stdout, ensure_ascii=False)


main()
