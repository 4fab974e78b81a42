function img = demo_text(img, str, row, col, scale, colour)
%DEMO_TEXT  Writes a line of text into a true-colour picture, no figure needed.
%   img = demo_text(img, str, row, col, scale, colour) draws str (upper-case
%   letters, digits, space and . , : ( ) - = / + %) with a 5 x 7 pixel font,
%   each font pixel a scale x scale square, its top-left corner at (row, col);
%   colour is [r g b] in 0 .. 255.  Letters are 6 * scale pixels apart; what
%   falls outside the picture is dropped.  Lower-case letters are drawn as
%   upper-case.
%
%   Glyph rows are strings, '#' marking a lit pixel: 'A' is
%       ' ### ', '#   #', '#   #', '#####', '#   #', '#   #', '#   #'.

font = demo_font();
str = upper(str);
[H, W, ~] = size(img);
x = col;
for k = 1:numel(str)
    if isfield(font, glyph_name(str(k)))
        g = font.(glyph_name(str(k)));
        [gr, gc] = find(g);
        for p = 1:numel(gr)
            r0 = row + (gr(p) - 1) * scale;
            c0 = x + (gc(p) - 1) * scale;
            rr = max(r0, 1):min(r0 + scale - 1, H);
            cc = max(c0, 1):min(c0 + scale - 1, W);
            for ch = 1:3
                img(rr, cc, ch) = colour(ch);
            end
        end
    end
    x = x + 6 * scale;
end
end

function n = glyph_name(c)
if isletter(c) || (c >= '0' && c <= '9')
    n = ['g' c];
else
    names = struct('c', {' ', '.', ',', ':', '(', ')', '-', '=', '/', '+', '%'}, ...
                   'n', {'sp', 'dot', 'comma', 'colon', 'lpar', 'rpar', 'minus', ...
                         'eq', 'slash', 'plus', 'pct'});
    n = 'unknown';
    for k = 1:numel(names)
        if names(k).c == c
            n = names(k).n;
        end
    end
end
end

function font = demo_font()
rows = {
 'A', ' ### ', '#   #', '#   #', '#####', '#   #', '#   #', '#   #'
 'B', '#### ', '#   #', '#   #', '#### ', '#   #', '#   #', '#### '
 'C', ' ### ', '#   #', '#    ', '#    ', '#    ', '#   #', ' ### '
 'D', '#### ', '#   #', '#   #', '#   #', '#   #', '#   #', '#### '
 'E', '#####', '#    ', '#    ', '#### ', '#    ', '#    ', '#####'
 'F', '#####', '#    ', '#    ', '#### ', '#    ', '#    ', '#    '
 'G', ' ### ', '#   #', '#    ', '# ###', '#   #', '#   #', ' ####'
 'H', '#   #', '#   #', '#   #', '#####', '#   #', '#   #', '#   #'
 'I', ' ### ', '  #  ', '  #  ', '  #  ', '  #  ', '  #  ', ' ### '
 'J', '  ###', '   # ', '   # ', '   # ', '   # ', '#  # ', ' ##  '
 'K', '#   #', '#  # ', '# #  ', '##   ', '# #  ', '#  # ', '#   #'
 'L', '#    ', '#    ', '#    ', '#    ', '#    ', '#    ', '#####'
 'M', '#   #', '## ##', '# # #', '# # #', '#   #', '#   #', '#   #'
 'N', '#   #', '#   #', '##  #', '# # #', '#  ##', '#   #', '#   #'
 'O', ' ### ', '#   #', '#   #', '#   #', '#   #', '#   #', ' ### '
 'P', '#### ', '#   #', '#   #', '#### ', '#    ', '#    ', '#    '
 'Q', ' ### ', '#   #', '#   #', '#   #', '# # #', '#  # ', ' ## #'
 'R', '#### ', '#   #', '#   #', '#### ', '# #  ', '#  # ', '#   #'
 'S', ' ####', '#    ', '#    ', ' ### ', '    #', '    #', '#### '
 'T', '#####', '  #  ', '  #  ', '  #  ', '  #  ', '  #  ', '  #  '
 'U', '#   #', '#   #', '#   #', '#   #', '#   #', '#   #', ' ### '
 'V', '#   #', '#   #', '#   #', '#   #', '#   #', ' # # ', '  #  '
 'W', '#   #', '#   #', '#   #', '# # #', '# # #', '# # #', ' # # '
 'X', '#   #', '#   #', ' # # ', '  #  ', ' # # ', '#   #', '#   #'
 'Y', '#   #', '#   #', ' # # ', '  #  ', '  #  ', '  #  ', '  #  '
 'Z', '#####', '    #', '   # ', '  #  ', ' #   ', '#    ', '#####'
 '0', ' ### ', '#   #', '#  ##', '# # #', '##  #', '#   #', ' ### '
 '1', '  #  ', ' ##  ', '  #  ', '  #  ', '  #  ', '  #  ', ' ### '
 '2', ' ### ', '#   #', '    #', '   # ', '  #  ', ' #   ', '#####'
 '3', '#####', '   # ', '  #  ', '   # ', '    #', '#   #', ' ### '
 '4', '   # ', '  ## ', ' # # ', '#  # ', '#####', '   # ', '   # '
 '5', '#####', '#    ', '#### ', '    #', '    #', '#   #', ' ### '
 '6', '  ## ', ' #   ', '#    ', '#### ', '#   #', '#   #', ' ### '
 '7', '#####', '    #', '   # ', '  #  ', ' #   ', ' #   ', ' #   '
 '8', ' ### ', '#   #', '#   #', ' ### ', '#   #', '#   #', ' ### '
 '9', ' ### ', '#   #', '#   #', ' ####', '    #', '   # ', ' ##  '
 'sp', '     ', '     ', '     ', '     ', '     ', '     ', '     '
 'dot', '     ', '     ', '     ', '     ', '     ', ' ##  ', ' ##  '
 'comma', '     ', '     ', '     ', '     ', ' ##  ', '  #  ', ' #   '
 'colon', '     ', ' ##  ', ' ##  ', '     ', ' ##  ', ' ##  ', '     '
 'lpar', '   # ', '  #  ', ' #   ', ' #   ', ' #   ', '  #  ', '   # '
 'rpar', ' #   ', '  #  ', '   # ', '   # ', '   # ', '  #  ', ' #   '
 'minus', '     ', '     ', '     ', '#####', '     ', '     ', '     '
 'eq', '     ', '     ', '#####', '     ', '#####', '     ', '     '
 'slash', '     ', '    #', '   # ', '  #  ', ' #   ', '#    ', '     '
 'plus', '     ', '  #  ', '  #  ', '#####', '  #  ', '  #  ', '     '
 'pct', '##   ', '##  #', '   # ', '  #  ', ' #   ', '#  ##', '   ##'
};
font = struct();
for k = 1:size(rows, 1)
    name = rows{k, 1};
    if numel(name) == 1
        name = ['g' name];
    end
    font.(name) = vertcat(rows{k, 2:end}) == '#';
end
end
