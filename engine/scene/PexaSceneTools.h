// List helpers shared by elements, layers and worlds.
#pragma once

#include <list>

// Moves the node at it so that it ends at index pos (a negative pos counts as 0; a pos
// at or past the list's size moves it to the end). it stays valid.
template <typename T>
void pexa_move_in_list(std::list<T>& list, typename std::list<T>::iterator it, long pos)
{
    if (pos < 0)
        pos = 0;
    long size = long(list.size());
    if (pos >= size)
    {
        list.splice(list.end(), list, it);
        return;
    }
    // Position among the other nodes: the node lands before the pos-th of them.
    auto target = list.begin();
    long index = 0;
    while (target != list.end())
    {
        if (target != it)
        {
            if (index == pos)
                break;
            index++;
        }
        ++target;
    }
    if (target != it)
        list.splice(target, list, it);
}
