function matxfilt_tiles(cmd, infile, outfile, dims, size, tile, workers, varargin)
%MATXFILT_TILES  Run fillVoids or greyDilate on an image in a file tile by
%   tile, over worker processes or the servers of a cluster, file to file.
%   matxfilt_tiles(cmd, infile, outfile, dims, size, tile)
%   matxfilt_tiles(cmd, infile, outfile, dims, size, tile, workers)
%   matxfilt_tiles(..., 'Jobs', jobs)
%   writes to OUTFILE the result of cmd(X, size) on the array X that INFILE
%   holds, with the bits of one call on the whole image, while no process
%   holds more than a few tiles of it.  The image is cut into tiles of
%   TILE = [rows cols] (the last ones smaller); each worker reads its tiles
%   widened by the command's overlap on every side that is not an edge of
%   the image, calls the command on each and writes the tile's own part of
%   the result to OUTFILE at its offset.  Every page of an N-D X is cut the
%   same way.  The overlaps:
%     fillVoids   the half-side, fix(fix(size+0.5)/2): a neighbourhood
%                 reaches that far each way
%     greyDilate  the whole side, fix(size+0.5): the band of zeros along
%                 each tile's edges falls on the overlap
%   (none where the side is below 1 or the size gives all zeros).
%
%   Inputs:
%     cmd, infile, outfile, dims, size, workers, jobs  as for
%              matxfilt_frames: raw little-endian doubles, OUTFILE made at
%              its full length first, WORKERS 0 (this process, the default),
%              a number of local processes (parcellfun) or the connections
%              of pconnect (netcellfun; the same file names on every server)
%     tile     [rows cols] of each tile, before the overlap
%     jobs     how many jobs the tiles are cut into (runs of neighbouring
%              tiles, at most one per tile); by default one per process
%
%   Errors: matxfilt_tiles:tile, and those of matxfilt_frames under the
%   name matxfilt_tiles.
%
%   Example (a 20000 x 20000 image, 3.2 GB, in tiles of 2048 x 2048 over
%   8 processes):
%     pkg load parallel
%     matxfilt_tiles('greyDilate', 'in.raw', 'out.raw', [20000 20000], 9, ...
%                    [2048 2048], 8);
%
%   See also matxfilt_frames, matxfilt_part, fillVoids, greyDilate.
if nargin < 6
    error('matxfilt_tiles:usage', ...
          'usage: matxfilt_tiles(cmd, infile, outfile, dims, size, tile, workers, ''Jobs'', jobs)');
end
if nargin < 7
    workers = 0;
end
if ~(isnumeric(tile) && isreal(tile) && numel(tile) == 2 && all(tile >= 1) ...
     && all(tile == fix(tile)))
    error('matxfilt_tiles:tile', 'matxfilt_tiles: tile must be [rows cols], whole numbers of at least 1');
end
overlap = 0;
if isnumeric(size) && isscalar(size) && isreal(size) && any(strcmp(cmd, {'fillVoids', 'greyDilate'}))
    overlap = tile_overlap(cmd, double(size));
end
run_jobs('matxfilt_tiles', cmd, infile, outfile, dims, size, double(tile(:)'), workers, ...
         jobs_option('matxfilt_tiles', varargin), overlap);
end

% The rows and columns a tile must be widened by on each inner side.  The
% commands round size as (int)(size + 0.5) and give all zeros, whatever
% the tiles, where that is not an int.
function o = tile_overlap(cmd, s)
t = s + 0.5;
if ~(t > -2147483649 && t < 2147483648)
    o = 0;
elseif strcmp(cmd, 'fillVoids')
    o = max(0, fix(fix(t) / 2));
else
    o = max(0, fix(t));
end
end

%!shared I, in, out
%! I = round (50 * rand (37, 29, 2)) - 10;
%! I(5, 5, 1) = NaN;
%! in = [tempname() '.raw'];
%! out = [tempname() '.raw'];
%! fid = fopen (in, 'w', 'ieee-le');
%! fwrite (fid, I, 'double');
%! fclose (fid);

%!function A = read_raw (name, dims)
%! fid = fopen (name, 'r', 'ieee-le');
%! A = reshape (fread (fid, Inf, 'double'), dims);
%! fclose (fid);
%!endfunction

%!# The bits of one call: tiles smaller than the overlap, ragged last tiles.
%!test
%! for tile = {[8 6], [3 3], [37 29], [50 4]}
%!   matxfilt_tiles ('fillVoids', in, out, size (I), 5, tile{1});
%!   assert (isequal (read_raw (out, size (I)), fillVoids (I, 5)));
%!   matxfilt_tiles ('greyDilate', in, out, size (I), 4, tile{1}, 0, 'Jobs', 3);
%!   assert (isequal (read_raw (out, size (I)), greyDilate (I, 4)));
%! end

%!error <tile must be> matxfilt_tiles ('fillVoids', in, out, size (I), 5, [0 4])
%!error <must hold> matxfilt_tiles ('fillVoids', in, out, [37 29], 5, [8 8])

%!test
%! delete (in);
%! if (exist (out, 'file'))
%!   delete (out);
%! end
