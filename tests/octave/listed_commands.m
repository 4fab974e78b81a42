function names = listed_commands()
%LISTED_COMMANDS The commands as a cell of names: the list "commands" of
%   sources.txt, which ctest passes in the environment variable
%   MATX_COMMANDS (names separated by spaces).
  list = strtrim(getenv('MATX_COMMANDS'));
  expect(~isempty(list), 'MATX_COMMANDS is not set');
  names = strsplit(list);
end
