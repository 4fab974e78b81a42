function remove_folder(folder)
%REMOVE_FOLDER Remove FOLDER and all it holds, without asking; nothing if it
%   does not exist.  For the tests' temporary folders.
  confirm_recursive_rmdir(false, 'local');
  if exist(folder, 'dir')
    rmdir(folder, 's');
  end
end
